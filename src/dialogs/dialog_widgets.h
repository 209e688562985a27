#pragma once

#include <QString>

class QFrame;
class QKeyEvent;
class QAbstractItemModel;
class QTableView;
class QToolButton;
class QWidget;

// Small pieces every dialog of the module builds the same way.
namespace dialogwidgets {

// A flat tool-bar button showing its text only, named for lookups and tests.
QToolButton* flatButton(QWidget* parent, const QString& name, const QString& text,
                        const QString& hint = QString());

// A plain named frame holding a group of controls.
QFrame* panel(QWidget* parent, const QString& name);

// A read-only grid of whole rows, one selected at a time, over `model`, named "grd" or as given.
QTableView* rowGrid(QWidget* parent, QAbstractItemModel* model, const QString& name = QStringLiteral("grd"));

// Enter or the keypad's Enter, without Shift, Ctrl or Alt.
bool isEnter(const QKeyEvent* key);

} // namespace dialogwidgets
