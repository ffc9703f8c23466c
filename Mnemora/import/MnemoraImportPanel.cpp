#include "import/MnemoraImportPanel.h"

#include "import/ExportInspection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraImportPanel::MnemoraImportPanel(ExportInspection &model, MnemoraLanguage language,
                                       std::function<void()> onOpenGuide, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_language(language)
    , m_onOpenGuide(std::move(onOpenGuide))
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_guideButton(new QPushButton(this))
    , m_importButton(new QPushButton(this))
{
    setObjectName(u"mn-import-panel"_s);
    m_guideButton->setObjectName(u"mn-import-panel-guide"_s);
    m_importButton->setObjectName(u"mn-import-panel-import"_s);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPixelSize(13);
    m_title->setFont(headline);
    m_subtitle->setWordWrap(true);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(m_guideButton);
    actions->addWidget(m_importButton);
    actions->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addLayout(actions);

    connect(m_guideButton, &QPushButton::clicked, this, [this] {
        if (m_onOpenGuide)
            m_onOpenGuide();
    });
    connect(m_importButton, &QPushButton::clicked, this, [this] { m_model.chooseAndImport(); });
    connect(&m_model, &ExportInspection::runningChanged, this, [this] { refresh(); });
    refresh();
}

void MnemoraImportPanel::setLanguage(MnemoraLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

void MnemoraImportPanel::refresh()
{
    const bool pl = m_language.isPL();
    m_title->setText(pl ? u"Rozmowy i pamięć AI"_s : u"AI conversations and memory"_s);
    m_subtitle->setText(
        pl ? u"Importuj rozmowy ChatGPT/Claude/Gemini lub notatki pamięci Claude (.md w ZIP)."_s
           : u"Import ChatGPT/Claude/Gemini conversations or Claude memory notes (Markdown ZIP)."_s);
    m_guideButton->setText(pl ? u"Jak pobrać eksport?"_s : u"How to get an export?"_s);
    m_guideButton->setAccessibleDescription(
        pl ? u"Otwiera przewodnik importu z ChatGPT, Claude i Gemini"_s
           : u"Opens the ChatGPT, Claude and Gemini import guide"_s);
    m_importButton->setText(pl ? u"Importuj dane AI"_s : u"Import AI data"_s);
    m_importButton->setEnabled(!m_model.running());
}
