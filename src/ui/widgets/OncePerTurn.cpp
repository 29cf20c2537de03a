#include "ui/widgets/OncePerTurn.h"

#include <QTimer>
#include <memory>

std::function<void()> oncePerTurn(QObject *context, std::function<void()> action)
{
    auto pending = std::make_shared<bool>(false);
    auto run = std::make_shared<std::function<void()>>(std::move(action));
    return [context, pending, run] {
        if (*pending)
            return;
        *pending = true;
        QTimer::singleShot(0, context, [pending, run] {
            *pending = false;
            (*run)();
        });
    };
}
