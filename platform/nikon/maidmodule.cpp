/*
 * Opens one library file from the running program's own folder with dlopen and hands out its
 * symbols by name. The handle is kept until close, and open on a module that is already open
 * returns true whatever name it is given.
 */
#include "platform/nikon/maidmodule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

MaidModule::~MaidModule() = default;

std::string MaidModule::programFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty folder, which open then refuses.
    return ec ? std::string() : exe.parent_path().string();
}

bool MaidModule::open(const std::string &fileName)
{
    if (m_handle)
        return true;
    const std::string folder = programFolder();
    // Only an absolute path: a bare name would make dlopen search LD_LIBRARY_PATH and the system.
    if (folder.empty() || folder.front() != '/' || fileName.find('/') != std::string::npos)
        return false;
    m_handle = ::dlopen((folder + '/' + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void MaidModule::close()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

void *MaidModule::symbol(const char *name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}
