// qtmessagesink.cpp - message boxes and the self-closing error box.
#include "qtmessagesink.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace boxview
{

QWidget* ownerWidget(Owner owner)
{
    return qobject_cast<QWidget*>(owner);
}

ErrorBox::ErrorBox(QWidget* owner, const QString& message, const QString& caption, int timeoutMs)
    : QDialog(owner), timer_(new QTimer(this))
{
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    // Plain text: the layout sizes the label to its widest line and the sum of its lines, so
    // the box grows with the message and never wraps or cuts it.
    auto* text = new QLabel(message, this);
    text->setObjectName("id32513");
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    timer_->setSingleShot(true);
    timer_->setInterval(timeoutMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        closedByTimer_ = true;
        accept();
    });
}

void ErrorBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!timer_->isActive())
        timer_->start();
}

void ErrorBox::done(int result)
{
    timer_->stop();
    QDialog::done(result);
}

void QtMessageSink::showMessage(Owner owner, const std::string& message, const std::string& caption)
{
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(message), QMessageBox::Ok, ownerWidget(owner));
    // The texts are the string table's plain text: "<" or "&" are shown as they stand.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtMessageSink::showErrorBox(Owner owner, const std::string& message, const std::string& caption)
{
    ErrorBox box(ownerWidget(owner), QString::fromStdString(message), QString::fromStdString(caption),
                 errorBoxTimeoutMs_);
    box.exec();
}

} // namespace boxview
