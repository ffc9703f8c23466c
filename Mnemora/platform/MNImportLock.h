#pragma once

#include <QString>

// The importer's lock: "import.lock" in the data folder, held with an exclusive
// flock for as long as an import runs (the local service also holds it for a
// moment while it writes the attachment index). The program never waits on it.
class MNImportLock
{
public:
    static constexpr const char *fileName = "import.lock";

    // Whether someone holds the lock of the folder now. A missing lock file means
    // nobody does; nothing is created.
    static bool isHeld(const QString &folder);

    // Takes the lock at once or not at all, creating the lock file (0600) when it
    // is missing. While an instance is valid no import can start writing.
    static MNImportLock tryAcquire(const QString &folder);

    MNImportLock() = default;
    MNImportLock(MNImportLock &&other) noexcept;
    MNImportLock &operator=(MNImportLock &&other) noexcept;
    MNImportLock(const MNImportLock &) = delete;
    MNImportLock &operator=(const MNImportLock &) = delete;
    ~MNImportLock();

    bool isValid() const { return m_fd >= 0; }
    void release();

private:
    explicit MNImportLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
