#pragma once

#include "platform/singleinstance.h"

#include <QLockFile>
#include <memory>

// One copy per user: a lock file in the user's runtime directory. A lock left by a copy that was
// killed is recognised by its dead owner and taken over.
class LockFileInstance final : public platform::SingleInstance
{
public:
    // lockPath: the lock file; empty means zegarnik.lock in the runtime directory.
    explicit LockFileInstance(const QString& lockPath = {});
    ~LockFileInstance() override;

    bool claim() override;

private:
    // Removes a lock that names no owner and that no live copy holds; true when it did.
    bool takeOverUnfinishedLock();

    std::unique_ptr<QLockFile> m_lock;
};
