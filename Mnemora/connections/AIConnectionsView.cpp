#include "connections/AIConnectionsView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AIConnectionsView::AIConnectionsView(bool isPL, std::function<void()> onImport, QWidget *parent)
    : QWidget(parent)
    , m_isPL(isPL)
    , m_onImport(std::move(onImport))
    , m_importHeading(new QLabel(this))
    , m_importButton(new QPushButton(this))
{
    setObjectName(u"mn-ai-connections"_s);
    m_importButton->setObjectName(u"mn-connections-import"_s);
    QFont heading = m_importHeading->font();
    heading.setBold(true);
    m_importHeading->setFont(heading);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(m_importHeading);
    layout->addWidget(m_importButton, 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (m_onImport)
            m_onImport();
    });
    refreshTexts();
}

void AIConnectionsView::setIsPL(bool isPL)
{
    if (m_isPL == isPL)
        return;
    m_isPL = isPL;
    refreshTexts();
}

void AIConnectionsView::refreshTexts()
{
    m_importHeading->setText(m_isPL ? u"3. Wczytaj historię rozmów"_s
                                    : u"3. Import conversation history"_s);
    m_importButton->setText(m_isPL ? u"Wybierz plik historii…"_s : u"Choose a history file…"_s);
    m_importButton->setAccessibleName(m_importButton->text());
}
