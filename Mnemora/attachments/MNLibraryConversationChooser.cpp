/*
 * Shows the conversation chooser: a search field, a list of conversations, and Cancel and Assign
 * buttons, all mirrored from the page model. User edits flow one way into the model as the query
 * and the chosen conversation. The model's changed signal comes back through update, which
 * rewrites every widget from the model. m_updating marks that rewrite, so the widget signals it
 * sets off are not sent back to the model. Assign asks for confirmation, hands the entry to the
 * model, then asks the host to close the chooser.
 */
#include "attachments/MNLibraryConversationChooser.h"

#include "attachments/MNLibraryConfirmations.h"
#include "attachments/MNRealAttachmentLibraryModel.h"
#include "core/MNText.h"
#include "platform/MNPlatformServices.h"
#include "ui/MNFonts.h"
#include "ui/MNLabel.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The chooser's rows: the model's filtered conversations, by title, each
// identified by its id (the user role).
class MNLibraryConversationRows : public QAbstractListModel
{
public:
    explicit MNLibraryConversationRows(QObject *parent) : QAbstractListModel(parent) {}

    // Skipping the reset when the rows are equal keeps the view's current index and scroll
    // position across updates that change nothing in the list.
    void setRows(const QList<MNRealEntry> &rows)
    {
        if (rows == m_rows)
            return;
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const QList<MNRealEntry> &rows() const { return m_rows; }

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Guards against an invalid index or a row past the end, for example one kept from before
        // a reset.
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const MNRealEntry &entry = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return entry.title;
        // The selection handler reads this role to hand the conversation id to the model.
        case Qt::UserRole:
            return entry.id;
        default:
            return {};
        }
    }

private:
    QList<MNRealEntry> m_rows;
};

MNLibraryConversationChooser::MNLibraryConversationChooser(const MNLibraryAsset &entry,
                                                           MNRealAttachmentLibraryModel &model, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_model(model)
{
    setObjectName(u"mn-library-chooser"_s);
    setMinimumSize(minimumSheetSize);

    m_title = MNLabel::make(this, u"mn-library-chooser-title"_s, MNFonts::Style::title3, false);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    QLabel *name = MNLabel::make(this, u"mn-library-chooser-entry"_s, MNFonts::Style::caption, true);
    name->setText(entry.name);

    m_search = new QLineEdit(this);
    m_search->setObjectName(u"mn-library-chooser-search"_s);
    m_search->setClearButtonEnabled(true);
    // Typing sets the model's query. When update writes the model's query back into the field,
    // m_updating stops that change from going round again.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_updating)
            m_model.setConversationQuery(text);
    });

    m_rows = new MNLibraryConversationRows(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"mn-library-chooser-list"_s);
    m_list->setModel(m_rows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_list->setMinimumHeight(320);
    // An invalid current index is not forwarded, so it never changes the model's choice.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!m_updating && current.isValid())
                    m_model.setSelectedConversationID(current.data(Qt::UserRole).toString());
            });

    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(u"mn-library-chooser-cancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, &MNLibraryConversationChooser::closeRequested);
    m_assign = new QPushButton(this);
    m_assign->setObjectName(u"mn-library-chooser-assign"_s);
    connect(m_assign, &QPushButton::clicked, this, &MNLibraryConversationChooser::assign);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_assign);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(13);
    layout->addWidget(m_title);
    layout->addWidget(name);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Every model change refreshes the chooser, including the changes the chooser itself causes
    // through the search field and the list.
    connect(&m_model, &MNRealAttachmentLibraryModel::changed, this, &MNLibraryConversationChooser::update);
    update();
}

void MNLibraryConversationChooser::update()
{
    // Raised for the whole rewrite, so the textChanged and currentChanged signals raised by
    // setText, setRows and setCurrentIndex are ignored.
    m_updating = true;
    const bool pl = m_model.isPL();
    m_title->setText(MNText{u"Wybierz rozmowę", u"Choose a conversation"}.in(pl));
    m_search->setPlaceholderText(MNText{u"Szukaj rozmowy", u"Search conversations"}.in(pl));
    m_cancel->setText(MNText{u"Anuluj", u"Cancel"}.in(pl));
    m_assign->setText(MNText{u"Przypisz", u"Assign"}.in(pl));
    // The text is set only when it differs, since QLineEdit::setText moves the cursor to the end
    // and would disturb typing that already matches.
    if (m_search->text() != m_model.conversationQuery())
        m_search->setText(m_model.conversationQuery());
    m_rows->setRows(m_model.foundConversations());
    // The choice survives a search that hides it; it is shown again when its row returns.
    const std::optional<QString> chosen = m_model.selectedConversationID();
    QModelIndex row;
    if (chosen) {
        const QList<MNRealEntry> &rows = m_rows->rows();
        // Linear search by id for the chosen conversation's row among the rows currently found.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).id == *chosen) {
                row = m_rows->index(int(i));
                break;
            }
        }
    }
    if (row.isValid()) {
        m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    } else {
        // Only the view's selection is cleared; the model's choice is left as it was.
        m_list->selectionModel()->clearSelection();
    }
    // Assign follows the model's canAssign, which the assign slot checks again before it asks.
    m_assign->setEnabled(m_model.canAssign());
    m_updating = false;
}

void MNLibraryConversationChooser::assign()
{
    if (!m_model.canAssign())
        return;
    // The answer is returned here and used at once. Only the action button confirms, so Cancel or
    // a dismissal returns without assigning.
    const MNAlertAnswer answer = MNPlatformServices::alerts().ask(window(), MNLibraryConfirmations::assign(m_model.isPL()));
    if (!MNLibraryConfirmations::confirmed(answer))
        return;
    // Closes the chooser (the model forgets it) before the answer comes.
    m_model.confirmAssignment(m_entry);
    emit closeRequested();
}
