/*
 * Implements MNFilePanels and MNAlerts with Qt dialogs and registers one static instance of each
 * with MNPlatformServices. Each panel or question runs a modal exec on the calling thread and
 * returns only after the user answers. Callers therefore receive plain values: a list of paths,
 * one path, or a button index with the check box state. Parents fall back to the active window
 * through inFront, and modality is narrowed to that window whenever a parent exists.
 */
#include "platform/MNDesktopDialogs.h"

#include "platform/MNPlatformServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The window a panel or question belongs to: the one the view named, else the
// window in front.
QWidget *inFront(QWidget *parent)
{
    // Can still be null when no window is active; the dialog then has no parent.
    return parent ? parent : QApplication::activeWindow();
}

class DesktopPanels final : public MNFilePanels
{
    // The message line, where the panel is read first: a row above Qt's own rows.
    static void showMessage(QFileDialog &dialog, const QString &message)
    {
        // The label is owned by the dialog; a layout that is not a grid simply gets it appended at
        // the end.
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        auto *label = new QLabel(message, &dialog);
        label->setObjectName(u"mn-open-panel-message"_s);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (!grid) {
            dialog.layout()->addWidget(label);
            return;
        }
        struct Cell { QLayoutItem *item; int row, column, rowSpan, columnSpan; };
        QList<Cell> cells;
        // Each item's position is read before it is taken, since takeAt renumbers the remaining
        // items; all items are removed so that every row can move down by one.
        while (grid->count() > 0) {
            Cell cell{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(0, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
            cell.item = grid->takeAt(0);
            cells.append(cell);
        }
        // The message spans every column; the max keeps at least one column when the grid reports
        // none.
        const int columns = std::max(1, grid->columnCount());
        grid->addWidget(label, 0, 0, 1, columns);
        // Example: an item at row 2, column 1 spanning one row and two columns returns at row 3,
        // column 1 with the same span.
        for (const Cell &cell : cells)
            grid->addItem(cell.item, cell.row + 1, cell.column, cell.rowSpan, cell.columnSpan);
    }

public:
    QStringList chooseFiles(QWidget *parent, const MNOpenPanelOptions &options) override
    {
        QFileDialog dialog(inFront(parent), options.title);
        dialog.setObjectName(u"mn-open-panel"_s);
        // Qt's own dialog, not the desktop's: it can carry the message line and
        // speaks the window's language through Qt's translations.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
        if (!options.nameFilters.isEmpty())
            dialog.setNameFilters(options.nameFilters);
        if (!options.prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, options.prompt);
        if (!options.message.isEmpty()) {
            dialog.setAccessibleDescription(options.message);
            showMessage(dialog, options.message);
        }
        // WindowModal is set only with a parent, so the panel blocks that window rather than the
        // whole application.
        if (dialog.parentWidget())
            dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        QStringList files;
        // A folder in the selection is dropped, so an accepted panel can still return an empty
        // list.
        for (const QString &file : dialog.selectedFiles()) {
            if (!QFileInfo(file).isDir())
                files << file;
        }
        return files;
    }

    QString chooseSaveFile(QWidget *parent, const MNSavePanelOptions &options) override
    {
        // Unlike chooseFiles, DontUseNativeDialog is not set here, so Qt may show the desktop's
        // native dialog.
        QFileDialog dialog(inFront(parent), options.title);
        dialog.setObjectName(u"mn-save-panel"_s);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!options.nameFilters.isEmpty())
            dialog.setNameFilters(options.nameFilters);
        if (!options.suggestedName.isEmpty())
            dialog.selectFile(options.suggestedName);
        if (dialog.parentWidget())
            dialog.setWindowModality(Qt::WindowModal);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        // An empty selection or a folder gives an empty string, the same as a cancel.
        const QString file = dialog.selectedFiles().value(0);
        return QFileInfo(file).isDir() ? QString() : file;
    }
};

class DesktopAlerts final : public MNAlerts
{
public:
    MNAlertAnswer ask(QWidget *parent, const MNAlert &alert) override
    {
        QMessageBox box(inFront(parent));
        box.setObjectName(u"mn-alert"_s);
        switch (alert.style) {
        case MNAlert::Style::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MNAlert::Style::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MNAlert::Style::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        box.setWindowTitle(alert.title);
        // With a title, the title becomes the main text and the message the informative text;
        // without one, the message alone is the main text.
        if (alert.title.isEmpty()) {
            box.setText(alert.message);
        } else {
            box.setText(alert.title);
            box.setInformativeText(alert.message);
        }
        if (box.parentWidget())
            box.setWindowModality(Qt::WindowModal);

        QList<QPushButton *> buttons;
        // A notice without buttons of its own gets Qt's standard OK, in Qt's language.
        if (alert.buttons.isEmpty()) {
            // This OK is index 0 of the answer, and the label loop below adds nothing.
            buttons << box.addButton(QMessageBox::Ok);
            buttons.last()->setObjectName(u"mn-alert-button-0"_s);
        }
        const QStringList &labels = alert.buttons;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
            // An index that is both cancel and destructive gets RejectRole, yet still receives the
            // destructive marking below.
            if (i == alert.cancelIndex)
                role = QMessageBox::RejectRole;
            else if (i == alert.destructiveIndex)
                role = QMessageBox::DestructiveRole;
            QPushButton *button = box.addButton(labels[i], role);
            button->setObjectName(u"mn-alert-button-%1"_s.arg(i));
            if (i == alert.destructiveIndex) {
                button->setProperty("destructive", true);
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x3a));
                button->setPalette(palette);
            }
            buttons << button;
        }
        // A default index outside the buttons falls back to the first one; for example,
        // defaultIndex 3 with two labels picks label 0.
        box.setDefaultButton(alert.defaultIndex >= 0 && alert.defaultIndex < buttons.size()
                                 ? buttons[alert.defaultIndex]
                                 : buttons.first());
        // Escape answers the cancel button, and nothing else: without one, Escape
        // must not pick an answer the user did not choose.
        if (alert.cancelIndex >= 0 && alert.cancelIndex < buttons.size())
            box.setEscapeButton(buttons[alert.cancelIndex]);

        QCheckBox *checkBox = nullptr;
        if (!alert.checkBoxText.isEmpty()) {
            checkBox = new QCheckBox(alert.checkBoxText);
            checkBox->setObjectName(u"mn-alert-check-box"_s);
            box.setCheckBox(checkBox);
        }

        box.exec();
        MNAlertAnswer answer;
        const auto chosen = std::find(buttons.cbegin(), buttons.cend(), box.clickedButton());
        // A box that ends without one of these buttons clicked answers cancelIndex, which may
        // itself lie outside the list.
        answer.button = chosen == buttons.cend() ? alert.cancelIndex
                                                 : int(std::distance(buttons.cbegin(), chosen));
        // The check box is owned by the box, so it is read here, before the box goes out of scope.
        answer.checked = checkBox && checkBox->isChecked();
        return answer;
    }
};

} // namespace

void MNDesktopDialogs::install()
{
    // Function-local statics live until the program ends, so the references handed to
    // MNPlatformServices stay valid, and repeated installs pass the same objects.
    static DesktopPanels panels;
    static DesktopAlerts alerts;
    MNPlatformServices::setDesktopDialogs(panels, alerts);
}
