#pragma once

#include <QLatin1StringView>

// The outside pages the AI connections page links to.
namespace MNConnectionLinks {

// Its maker's installation instructions for Gemini CLI.
inline constexpr QLatin1StringView geminiCliInstall{
    "https://github.com/google-gemini/gemini-cli#-installation"};

// The tunnels of the user's OpenAI organisation, where a tunnel is made and
// its client is offered for download.
inline constexpr QLatin1StringView openAITunnels{
    "https://platform.openai.com/settings/organization/tunnels"};
// The API keys of the user's OpenAI organisation.
inline constexpr QLatin1StringView openAIApiKeys{
    "https://platform.openai.com/settings/organization/api-keys"};
// ChatGPT's page of plugins and connectors.
inline constexpr QLatin1StringView chatGPTConnectors{"https://chatgpt.com/#settings/Connectors"};

} // namespace MNConnectionLinks
