#pragma once

#include "core/service/Job.h"

class JobActions;
class QWidget;

// What the Image page's stage shows of a version: the picture (a click opens
// the viewer, dragging hands the file on), the spinner with the model and the
// running time of a waiting or running version, or a symbol.
namespace ImageStageContent {

QWidget *of(const Job &job, JobActions *store);

} // namespace ImageStageContent
