#include "vimbal/logo_database.h"

#include "vimbal/service.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex cacheMutex;

std::map<std::string, std::string> &logoCache()
{
    static std::map<std::string, std::string> cache;
    return cache;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Depth first in the order the file system gives. Matching is on the
// lower-cased entry name; the answer keeps the entry's real name, since the
// file system is case-sensitive.
std::string searchFolder(const std::string &folder, const std::string &legalName)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::string();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        std::error_code typeError;
        const fs::file_status linkStatus = it->symlink_status(typeError);
        if (typeError)
            continue;
        if (fs::is_directory(linkStatus)) {
            std::string found = searchFolder(folder + "/" + entry, legalName);
            if (!found.empty())
                return found;
            continue;
        }
        if (!fs::is_regular_file(it->status(typeError)) || typeError)
            continue;
        const std::string lower = lowerCase(entry);
        if (lower.find(legalName) != std::string::npos && lower.find(".missing") == std::string::npos)
            return folder + "/" + entry;
    }
    return std::string();
}

} // namespace

LogoDatabase::LogoDatabase() = default;

LogoDatabase::~LogoDatabase()
{
    if (reportingActive)
        writeReport();
}

void LogoDatabase::setPath(const std::string &root)
{
    path = root;
}

void LogoDatabase::setReportingActive(bool active)
{
    reportingActive = active;
}

std::string LogoDatabase::legalise(const std::string &name)
{
    std::string result = name;
    for (char &c : result) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !std::isalnum(u))
            c = '_';
    }
    return lowerCase(result);
}

void LogoDatabase::clearCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    logoCache().clear();
}

std::string LogoDatabase::getFilename(const std::string &name, unsigned networkId)
{
    if (path.empty())
        return std::string();
    const std::string legalName = legalise(name);
    // An empty name would match every file.
    if (legalName.empty())
        return std::string();
    const std::string key = legalise(legalName + ":" + std::to_string(networkId));
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = logoCache().find(key);
        if (it != logoCache().end() && !it->second.empty())
            return it->second;
    }
    const std::string folder = networkId != 0 ? path + "/" + std::to_string(networkId) : path;
    std::string found = searchFolder(folder, legalName);
    if (!found.empty()) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        logoCache()[key] = found;
    }
    return found;
}

std::string LogoDatabase::getServiceFilename(const std::string &name, int networkId)
{
    if (path.empty())
        return std::string();
    const std::string file = lowerCase(legalise(name) + ".png");
    const std::string relative = std::to_string(networkId) + "/" + file;
    const std::string candidate = path + "/" + relative;
    std::error_code ec;
    if (fs::exists(candidate, ec))
        return candidate;
    if (reportingActive)
        recordMissing(candidate, relative + " // for service: " + name);
    return std::string();
}

std::string LogoDatabase::getFilename(AvContent *item)
{
    if (item == nullptr)
        return std::string();
    const std::string uri = item->getLogoUri();
    if (!uri.empty())
        return uri;
    if (item->getAvType() != AvContent::AV_TYPE_SERVICE)
        return std::string();
    Service *service = static_cast<Service *>(item);
    return getServiceFilename(service->getName(), service->getOriginalNetwork());
}

void LogoDatabase::recordMissing(const std::string &candidate, const std::string &line)
{
    std::error_code ec;
    fs::create_directories(fs::path(candidate).parent_path(), ec);
    if (FILE *marker = std::fopen((candidate + ".missing").c_str(), "w"))
        std::fclose(marker);
    const std::string logo = line.substr(0, line.find(" // "));
    for (const std::string &known : missing) {
        if (known.compare(0, logo.size() + 4, logo + " // ") == 0)
            return;
    }
    missing.push_back(line);
}

void LogoDatabase::writeReport() const
{
    // Without a root the report would land at the top of the file system.
    if (path.empty())
        return;
    const std::string report = path + "/missing_logos.txt";
    std::remove(report.c_str());
    FILE *out = std::fopen(report.c_str(), "w+");
    if (!out)
        return;
    for (const std::string &line : missing) {
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
    }
    std::fclose(out);
}
