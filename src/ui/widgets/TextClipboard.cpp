#include "ui/widgets/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

class SystemClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
};

} // namespace

TextClipboard *TextClipboard::system()
{
    static SystemClipboard clipboard;
    return &clipboard;
}
