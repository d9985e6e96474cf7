/*
 * Builds the till's window and turns each reader event into a list entry and a short reply.
 * Replies pass through one routine that cuts them to the display's width, then hands the same text
 * to the device service and to the matching label.
 */
#include "till_window.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "device_service.h"

namespace {

// The customer display shows 24 columns (the device service library's
// default width).
constexpr int kDisplayColumns = 24;

// What the display answers each kind of event with.
QString DisplayTextFor(const QString& name, const QString& text) {
  if (name == "barcode") return "Item " + text;
  if (name == "keylock") return "Key lock " + text;
  // Covers track1 to track3; the fixed reply keeps the card's text off the customer display.
  if (name.startsWith("track")) return "Card read, thank you";
  return name + " " + text;
}

}  // namespace

TillWindow::TillWindow(DeviceService* service, QWidget* parent)
    : QMainWindow(parent), service_(service) {
  setObjectName("TillWindow");
  setWindowTitle("POS till");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* display = new QGroupBox("Customer display", central);
  auto* display_layout = new QVBoxLayout(display);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int row = 0; row < 2; ++row) {
    display_rows_[row] = new QLabel(display);
    display_rows_[row]->setObjectName(QString("displayRow%1").arg(row + 1));
    display_rows_[row]->setFont(fixed);
    display_layout->addWidget(display_rows_[row]);
  }
  layout->addWidget(display);

  events_ = new QListWidget(central);
  events_->setObjectName("events");
  layout->addWidget(events_);
  setCentralWidget(central);
  resize(480, 360);
}

void TillWindow::OnEvent(const QString& name, const QString& text) {
  events_->addItem(name + " " + text);
  events_->scrollToBottom();
  // Each event overwrites row 2, so row 1 keeps its text.
  ShowOnDisplay(2, DisplayTextFor(name, text));
}

void TillWindow::ShowOnDisplay(int row, const QString& text) {
  // Of 24 columns "Item " takes 5, so a barcode longer than 19 characters loses its end.
  const QString shown = text.left(kDisplayColumns);
  service_->ShowRow(row, shown);
  // Rows count from 1, the array from 0: a row other than 1 or 2 would index outside it.
  display_rows_[row - 1]->setText(shown);
}
