#include "import/MnemoraToolsPage.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraToolsPage::MnemoraToolsPage(MnemoraLanguage language, QWidget *parent)
    : QWidget(parent), m_language(language), m_title(new QLabel(this))
{
    setObjectName(u"mn-tools"_s);
    m_title->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    refresh();
}

void MnemoraToolsPage::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

void MnemoraToolsPage::refresh()
{
    m_title->setText(m_language.isPL() ? u"Narzędzia"_s : u"Tools"_s);
}
