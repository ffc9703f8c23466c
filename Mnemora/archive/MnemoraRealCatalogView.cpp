/*
 * A catalogue page that stores its language, service connection, cleanup flag and reload token. It
 * builds an import button and a flat guide button only for the callbacks it is given, and each
 * button's click calls its stored callback. The button texts follow the language: they are set
 * once at construction and again whenever setLanguage brings a different language.
 */
#include "archive/MnemoraRealCatalogView.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraRealCatalogView::MnemoraRealCatalogView(
    MnemoraLanguage language, const MNOptionalServiceConnection &attachmentConnection,
    bool cleanupEnabled, int reloadToken, std::function<void()> onImport,
    std::function<void()> onOpenGuide, QWidget *parent)
    : QWidget(parent)
    , m_language(language)
    , m_connection(attachmentConnection)
    , m_cleanupEnabled(cleanupEnabled)
    , m_reloadToken(reloadToken)
    , m_onImport(std::move(onImport))
    , m_onOpenGuide(std::move(onOpenGuide))
{
    setObjectName(u"mn-catalog"_s);
    auto *layout = new QVBoxLayout(this);
    // The stretches above and below keep the buttons centred vertically, or leave an empty page
    // when neither callback is given.
    layout->addStretch(1);
    if (m_onImport) {
        m_importButton = new QPushButton(this);
        m_importButton->setObjectName(u"mn-catalog-import"_s);
        connect(m_importButton, &QPushButton::clicked, this, [this] { m_onImport(); });
        layout->addWidget(m_importButton, 0, Qt::AlignHCenter);
    }
    if (m_onOpenGuide) {
        m_guideButton = new QPushButton(this);
        m_guideButton->setObjectName(u"mn-catalog-guide"_s);
        m_guideButton->setFlat(true);
        connect(m_guideButton, &QPushButton::clicked, this, [this] { m_onOpenGuide(); });
        layout->addWidget(m_guideButton, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    refreshTexts();
}

void MnemoraRealCatalogView::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    refreshTexts();
}

void MnemoraRealCatalogView::setAttachmentConnection(const MNOptionalServiceConnection &connection)
{
    m_connection = connection;
}

void MnemoraRealCatalogView::setReloadToken(int token)
{
    m_reloadToken = token;
}

void MnemoraRealCatalogView::refreshTexts()
{
    const bool pl = m_language.isPL();
    // A button pointer stays null when its callback was empty, so each one is checked before its
    // text is set.
    if (m_importButton)
        m_importButton->setText(pl ? u"Wybierz eksport do importu"_s : u"Choose export to import"_s);
    if (m_guideButton)
        m_guideButton->setText(pl ? u"Jak pobrać eksport?"_s : u"How to request an export?"_s);
}
