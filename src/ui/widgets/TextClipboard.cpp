#include "ui/widgets/TextClipboard.h"

#include "ui/widgets/Desktop.h"

namespace {

// The views' desktop puts the text on the clipboard (tests install a recorder there).
class DesktopClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override { Desktop::shared().copyText(text); }
};

} // namespace

TextClipboard *TextClipboard::system()
{
    static DesktopClipboard clipboard;
    return &clipboard;
}
