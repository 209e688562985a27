/*
 * Builds the whole dialog in its constructor from one journal label. The label's content is
 * rendered to an image, which goes into the upper area scaled to the screen, or gives way to the
 * renderer's error. The state text is collected along the way and set last, once the renderer's
 * remarks have been added.
 */
#include "label_preview_dialog.h"

#include "zpl_preview.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString stateLine(const JournalLabel& label) {
    QString line =
        QStringLiteral("Caixa %1 — impressora %2 — %3").arg(label.boxNumber, label.port, label.stateText());
    if (label.state == JournalLabel::State::Sent && label.sent.isValid())
        line += QStringLiteral(" em ") + label.sent.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    // The user is named only when known: "(reimpressão de ...)" or plain "(reimpressão)".
    if (label.reprint)
        line += QStringLiteral(" (reimpressão") +
                (label.user.isEmpty() ? QString() : QStringLiteral(" de ") + label.user) + u')';
    if (!label.lastError.isEmpty())
        line += QStringLiteral("\nÚltimo erro: ") + label.lastError;
    return line;
}

} // namespace

LabelPreviewDialog::LabelPreviewDialog(const JournalLabel& label, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_VerEtiqueta"));
    setWindowTitle(QStringLiteral("Etiqueta da caixa %1").arg(label.boxNumber));
    auto* layout = new QVBoxLayout(this);

    imgEtiqueta = new QLabel(this);
    imgEtiqueta->setObjectName(QStringLiteral("imgEtiqueta"));
    imgEtiqueta->setAlignment(Qt::AlignCenter);
    layout->addWidget(imgEtiqueta, 1);

    lblSituacao = new QLabel(this);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    lblSituacao->setWordWrap(true);
    layout->addWidget(lblSituacao);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so the box emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    QString state = stateLine(label);
    const ZplPreview::Result picture = ZplPreview::render(label.content);
    if (picture.ok()) {
        QPixmap pixmap = QPixmap::fromImage(picture.image);
        // A 4 × 6 in label is 812 × 1218 dots: it fits in two thirds of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // With 1920 × 1080 available the room is 1280 × 720; a label of 812 × 1218 is too high
            // and shrinks to 480 × 720, keeping its proportions. Without a primary screen the
            // picture keeps its full size.
            const QSize room = screen->availableGeometry().size() * 2 / 3;
            if (pixmap.width() > room.width() || pixmap.height() > room.height())
                pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        imgEtiqueta->setPixmap(pixmap);
    } else {
        imgEtiqueta->setText(QStringLiteral("A etiqueta não pôde ser desenhada: ") + picture.error);
    }
    // Added whether or not the drawing succeeded, so a failed one still shows the warnings that
    // came with it.
    for (const QString& warning : picture.warnings)
        state += QStringLiteral("\nAviso: ") + warning;
    if (!picture.skipped.isEmpty())
        state += QStringLiteral("\nComandos não desenhados: ") + picture.skipped.join(u' ');
    lblSituacao->setText(state);
}
