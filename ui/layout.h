#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace layout {

// The window's geometry is drawn in twips: 15 to a pixel at 96 dpi.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

// A control made with its name, by which tests and the other windows find it.
template <typename T, typename... Args>
T* named(QWidget* parent, const QString& name, Args&&... args)
{
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    return widget;
}

inline void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

// As place, for a widget inside a panel whose own place is (originLeft, originTop): the pixels
// come out as if the widget sat on the window itself.
inline void placeIn(QWidget* widget, int originLeft, int originTop, int left, int top, int width,
                    int height)
{
    widget->setGeometry(px(left) - px(originLeft), px(top) - px(originTop), px(width), px(height));
}

// A field painted with the background of a disabled (button face) or active (window) box.
inline void paintField(QLineEdit* field, bool active)
{
    QPalette pal = field->palette();
    const QPalette base;
    const QColor colour = active ? base.color(QPalette::Active, QPalette::Base)
                                 : base.color(QPalette::Active, QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, colour);
    field->setPalette(pal);
}

// The classic dialog fonts map onto Liberation Sans, which keeps Arial's metrics, so captions
// fit the boxes they were drawn for.
inline QFont dialogFont(qreal points, bool bold = false, bool underline = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace layout
