#include "import/MnemoraClaudeGuideSheet.h"

#include "import/ExportInspection.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MnemoraClaudeGuideSheet::MnemoraClaudeGuideSheet(ExportInspection &model,
                                                 MnemoraLanguage language, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_language(language)
    , m_error(new QLabel(this))
    , m_close(new QPushButton(this))
{
    setObjectName(u"mn-claude-guide"_s);
    m_error->setWordWrap(true);
    m_close->setObjectName(u"mn-claude-guide-close"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(m_error);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    connect(m_close, &QPushButton::clicked, this, [this] { m_model.setClaudeGuidePending(false); });
    connect(&m_model, &ExportInspection::importErrorChanged, this, [this] { refresh(); });
    refresh();
}

void MnemoraClaudeGuideSheet::refresh()
{
    m_error->setText(m_model.importError().value_or(QString()));
    m_error->setVisible(m_model.importError().has_value());
    m_close->setText(m_language.isPL() ? u"Zamknij"_s : u"Close"_s);
}
