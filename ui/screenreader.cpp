/*
 * Marks widgets with a dynamic property and, on the first mark, installs an accessibility factory.
 * For a window with a marked direct child, the factory returns an interface whose child count,
 * child lookup, indexing and focus all skip the marked widgets. Any other object gets nullptr from
 * the factory, so Qt builds its usual interface.
 */
#include "ui/screenreader.h"

#include <QAccessibleWidget>
#include <QWidget>

#include <algorithm>

namespace {

const char* const kLeftOut = "zegarnikLeftOutForScreenReaders";

bool isLeftOut(const QObject* object)
{
    return object->isWidgetType() && object->property(kLeftOut).toBool();
}

// Direct children only, in Qt's child order; child() and indexOfChild() both rest on this list,
// rebuilt on each call.
QWidgetList toldChildren(const QWidget* widget)
{
    QWidgetList told;
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // As Qt's own list: other windows are no children of this one.
        if (childWidget && !childWidget->isWindow() && !isLeftOut(childWidget))
            told.append(childWidget);
    }
    return told;
}

// A window as Qt tells it, minus the children left out.
class WindowWithoutLeftOut final : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(toldChildren(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList told = toldChildren(widget());
        return index >= 0 && index < told.size()
                   ? QAccessible::queryAccessibleInterface(told[index])
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A child that is not on the list, left out included, gives -1.
        return child ? int(toldChildren(widget()).indexOf(child->object())) : -1;
    }

    QAccessibleInterface* focusChild() const override
    {
        // The focus on a left-out control is the window's own, as far as anyone is told.
        QWidget* focus = widget()->focusWidget();
        if (focus && isLeftOut(focus))
            return nullptr;
        return QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface* windowsWithoutLeftOut(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow())
        return nullptr;
    const QObjectList& children = widget->children();
    // Only windows holding at least one left-out child get the filtered interface.
    if (std::none_of(children.begin(), children.end(), isLeftOut))
        return nullptr;
    return new WindowWithoutLeftOut(widget);
}

} // namespace

namespace screenreader {

void leaveOut(QWidget* widget)
{
    // A function-local static, so the factory is installed once, on the first call, however many
    // widgets are left out.
    static const bool installed = [] {
        QAccessible::installFactory(windowsWithoutLeftOut);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kLeftOut, true);
}

void tell(QWidget* control, const QString& name, const QString& description)
{
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

} // namespace screenreader
