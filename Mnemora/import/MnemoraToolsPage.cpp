/*
 * Shows the page title plus the current demo phase's title and detail. refresh() rebuilds these
 * texts at construction and whenever setLanguage() or setPhase() receives a different value.
 */
#include "import/MnemoraToolsPage.h"

#include "ui/MNFonts.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraToolsPage::MnemoraToolsPage(MnemoraLanguage language, MnemoraDemoPhase phase,
                                   QWidget *parent)
    : QWidget(parent)
    , m_language(language)
    , m_phase(phase)
    , m_title(new QLabel(this))
    , m_phaseTitle(new QLabel(this))
    , m_phaseDetail(new QLabel(this))
{
    setObjectName(u"mn-tools"_s);
    m_title->setFont(MNFonts::style(MNFonts::Style::title3));
    m_phaseTitle->setObjectName(u"mn-tools-engine-phase"_s);
    m_phaseTitle->setFont(MNFonts::style(MNFonts::Style::headline));
    m_phaseDetail->setForegroundRole(QPalette::PlaceholderText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_phaseTitle);
    layout->addWidget(m_phaseDetail);
    layout->addStretch(1);
    refresh();
}

void MnemoraToolsPage::setLanguage(MnemoraLanguage language)
{
    // An unchanged language returns early, so no texts are reset.
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

void MnemoraToolsPage::setPhase(MnemoraDemoPhase phase)
{
    // As with the language, an unchanged phase skips refresh().
    if (m_phase == phase)
        return;
    m_phase = phase;
    refresh();
}

void MnemoraToolsPage::refresh()
{
    m_title->setText(m_language.isPL() ? u"Narzędzia"_s : u"Tools"_s);
    // The phase supplies its title and detail together for the current language, so both labels
    // always describe the same phase.
    const auto copy = m_phase.copy(m_language);
    m_phaseTitle->setText(copy.title);
    m_phaseDetail->setText(copy.detail);
}
