#pragma once

#include "label_journal.h"

#include <QDialog>

class QLabel;

// "Ver etiqueta": a box's label drawn as the printer prints it, with what became of it (waiting,
// sent and when, failed and why). The picture is scaled down to the screen, never up.
class LabelPreviewDialog : public QDialog {
    Q_OBJECT

public:
    explicit LabelPreviewDialog(const JournalLabel& label, QWidget* parent = nullptr);

    QLabel* imgEtiqueta = nullptr; // the picture, or why there is none
    QLabel* lblSituacao = nullptr; // the label's state, and what the picture leaves out
};
