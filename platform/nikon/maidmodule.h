#pragma once

#include <string>

// One of the Nikon libraries, opened by absolute path from the running program's own folder and
// never through the loader's search path, so a stray copy elsewhere is never picked up.
class MaidModule
{
public:
    MaidModule() = default;
    ~MaidModule(); // does not unload: the SDK may still run threads inside the library
    MaidModule(const MaidModule &) = delete;
    MaidModule &operator=(const MaidModule &) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    // <program folder>/<fileName>; false when the folder is unknown or the file does not load.
    bool open(const std::string &fileName);
    void close();
    void *symbol(const char *name) const;

    static std::string programFolder();

private:
    void *m_handle = nullptr;
};
