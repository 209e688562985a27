#pragma once

#include <QString>

class QFrame;
class QKeyEvent;
class QToolButton;
class QWidget;

// Small pieces every dialog of the module builds the same way.
namespace dialogwidgets {

// A flat tool-bar button showing its text only, named for lookups and tests.
QToolButton* flatButton(QWidget* parent, const QString& name, const QString& text,
                        const QString& hint = QString());

// A plain named frame holding a group of controls.
QFrame* panel(QWidget* parent, const QString& name);

// Enter or the keypad's Enter, without Shift, Ctrl or Alt.
bool isEnter(const QKeyEvent* key);

} // namespace dialogwidgets
