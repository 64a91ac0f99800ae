#pragma once

#include <QWidget>

class QToolButton;
class TSettingsGrid;

// A page of the settings window that holds one grid under a tool bar: the row buttons (when the grid has
// them) and a fixed text.
class TGridPage : public QWidget
{
    Q_OBJECT

public:
    // prefix names the buttons ("Data": DataButtonMoveUp ...); an empty prefix gives no row buttons.
    TGridPage(const QString& prefix, const QString& text, TSettingsGrid* grid, QWidget* parent = nullptr);

    QToolButton* MoveUp = nullptr;
    QToolButton* MoveDown = nullptr;
    QToolButton* AddRow = nullptr;
    QToolButton* DelRow = nullptr;
    QToolButton* CopyRow = nullptr;
};
