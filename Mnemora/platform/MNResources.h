#pragma once

#include <QString>

#include <optional>

// The resource root: "resources/" beside the executable in the build tree,
// "../share/mnemora/" after installation. Tests set their own root.
class MNResources
{
public:
    static QString root();
    static void setRootForTests(const QString &root);

    // "runtime/bin/python3"; absent when the file (or the link's target) is missing.
    static std::optional<QString> interpreter();
    // "engine/<name>.py", e.g. script(u"fixture_server"_s).
    static std::optional<QString> script(const QString &name);
    // "brand/<name>.svg".
    static std::optional<QString> brandArtwork(const QString &name);
    // "icons/<symbol>.svg" (path even when missing; the icon loader falls back).
    static QString iconPath(const QString &symbol);

    // A helper executable installed beside the program ("mnemora-pdf-renderer");
    // absent when it is missing or not executable. Tests name the folder of the
    // build's helpers.
    static std::optional<QString> helper(const QString &name);
    static void setHelperFolderForTests(const QString &folder);

    // The module with the local service's HTTP transport: "libmnemora-network.so"
    // beside the executable in the build tree, in the program's library folder
    // ("../lib/mnemora/") after installation; absent when neither is there.
    static std::optional<QString> networkModule();
};
