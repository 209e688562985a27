/*
 * Builds a reusable dialog frame: a white strip of fixed height with a tool bar on top and an
 * empty layout filling the rest. All of it is assembled once in the constructor, and the widgets
 * belong to the dialog through Qt's parent chain. A window built on this one afterwards adds its
 * own widgets through contentLayout().
 */
#include "global_form.h"

#include <QFrame>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QFrame* whiteStrip(const char* name, QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(QLatin1String(name));
    // A plain child widget does not paint its background by default, so without this the white
    // palette would not show.
    strip->setAutoFillBackground(true);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip->setPalette(white);
    return strip;
}

} // namespace

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel_ToolBar = whiteStrip("Panel_ToolBar", this);
    Panel_ToolBar->setFixedHeight(37);
    auto* bar = new QVBoxLayout(Panel_ToolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    Panel_TopToolBar = whiteStrip("Panel_TopToolBar", Panel_ToolBar);
    Panel_TopToolBar->setFixedHeight(5);
    bar->addWidget(Panel_TopToolBar);

    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; }"
                                           "QToolButton { min-width: 70px; min-height: 26px; }"));
    Panel_Separator_1 = whiteStrip("Panel_Separator_1", ToolBar1);
    Panel_Separator_1->setFixedWidth(1);
    ToolBar1->addWidget(Panel_Separator_1);
    bar->addWidget(ToolBar1);
    // The stretch takes whatever is left of the 37 pixels, which keeps the sunken line at the
    // strip's bottom edge.
    bar->addStretch();

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    bar->addWidget(Bevel_Panel);
    root->addWidget(Panel_ToolBar);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 hands the content all the height below the strip when the dialog grows.
    root->addLayout(m_content, 1);
}
