#pragma once

#include <QtGlobal>

// Large buffers filled at once (a request body as it arrives, the engine's
// copy of it, a long name decoded): their pages are touched for the first
// time one by one, and each first touch is a trip into the kernel, which
// costs tens of microseconds on a virtual machine. A 64 MiB buffer takes
// 16,384 of them in pages of 4 KiB and 32 in huge pages of 2 MiB.
namespace LargeBuffer {

// Buffers from this size on ask for huge pages: at most one huge page more
// than the bytes written stays unused, which is little beside the buffer.
inline constexpr qsizetype hugeFrom = 4 * 1024 * 1024;

// Asks the kernel to back the whole pages inside [data, data + size) with
// huge pages where it hands them out on request (transparent huge pages in
// "madvise" mode; under "always" it does so anyway, under "never" nothing
// changes). Call it before the buffer is written. Nothing below hugeFrom.
void expectFill(const void *data, qsizetype size);

}  // namespace LargeBuffer
