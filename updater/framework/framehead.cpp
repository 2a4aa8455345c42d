/*
 * Loads two title-bar widgets from their forms and links them to the surrounding window: one
 * mirrors its parent's title, the other sends its button clicks to the top of the parent chain.
 */
#include "framehead.h"
#include "ui_framehead.h"
#include "ui_logowidget.h"

FrameHead::FrameHead(QWidget *parent)
    : QWidget(parent), ui(new Ui::FrameHead)
{
    ui->setupUi(this);
    if (parent) {
        ui->labelTitle->setText(parent->windowTitle());
        connect(parent, &QWidget::windowTitleChanged, ui->labelTitle, &QLabel::setText);
    }
}

FrameHead::~FrameHead()
{
    delete ui;
}

LogoWidget::LogoWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::LogoWidget)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("LogoWidget"));
}

LogoWidget::~LogoWidget()
{
    delete ui;
}

// Goes on past nested windows, where window() would stop at the first; without a parent the strip
// itself is returned.
QWidget *LogoWidget::outermost()
{
    QWidget *widget = this;
    while (widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

void LogoWidget::on_pushButtonClose_clicked()
{
    outermost()->close();
}

void LogoWidget::on_pushButtonMaximized_clicked()
{
    outermost()->showMaximized();
}

void LogoWidget::on_pushButtonMinimized_clicked()
{
    outermost()->showMinimized();
}
