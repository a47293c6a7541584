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

// The logo files below one folder, read in one walk: lower-cased stem
// (name without its extension) and path, in walk order.
struct FolderIndex
{
    fs::file_time_type modified;
    std::vector<std::pair<std::string, std::string>> files;
};

struct LogoCache
{
    // Found paths by root, network and name; kept until clearCache.
    std::map<std::string, std::string> found;
    // Lookups that found nothing, with the folder's time when they were made:
    // asked again only once the folder changed.
    std::map<std::string, fs::file_time_type> misses;
    std::map<std::string, FolderIndex> folders;
};

LogoCache &logoCache()
{
    static LogoCache *cache = new LogoCache();
    return *cache;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

fs::file_time_type modifiedTime(const std::string &folder)
{
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(folder, ec);
    return ec ? fs::file_time_type::min() : time;
}

// Depth first in the order the file system gives; folder links are not
// followed and ".missing" markers are never logos. The path keeps the
// entry's real name, since the file system is case-sensitive.
void indexFolder(const std::string &folder, std::vector<std::pair<std::string, std::string>> *files)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        std::error_code typeError;
        const fs::file_status linkStatus = it->symlink_status(typeError);
        if (typeError)
            continue;
        if (fs::is_directory(linkStatus)) {
            indexFolder(folder + "/" + entry, files);
            continue;
        }
        if (!fs::is_regular_file(it->status(typeError)) || typeError)
            continue;
        const std::string lower = lowerCase(entry);
        if (lower.find(".missing") != std::string::npos)
            continue;
        const size_t dot = lower.rfind('.');
        files->emplace_back(dot == std::string::npos ? lower : lower.substr(0, dot), folder + "/" + entry);
    }
}

// The file named exactly so, else the first whose name starts with the
// name as a whole word ("svt" finds svt_hd.png, not svt2.png).
std::string bestMatch(const FolderIndex &index, const std::string &legalName)
{
    for (const auto &file : index.files) {
        if (file.first == legalName)
            return file.second;
    }
    const std::string word = legalName + "_";
    for (const auto &file : index.files) {
        if (file.first.compare(0, word.size(), word) == 0)
            return file.second;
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
    LogoCache &cache = logoCache();
    cache.found.clear();
    cache.misses.clear();
    cache.folders.clear();
}

std::string LogoDatabase::getFilename(const std::string &name, unsigned networkId)
{
    if (path.empty())
        return std::string();
    const std::string legalName = legalise(name);
    // An empty name would match every file.
    if (legalName.empty())
        return std::string();
    const std::string folder = networkId != 0 ? path + "/" + std::to_string(networkId) : path;
    const std::string key = folder + "\n" + legalName;
    std::lock_guard<std::mutex> lock(cacheMutex);
    LogoCache &cache = logoCache();
    auto known = cache.found.find(key);
    if (known != cache.found.end())
        return known->second;
    // One look at the folder's time; the tree is walked again only when
    // files were added or removed there.
    const fs::file_time_type modified = modifiedTime(folder);
    auto miss = cache.misses.find(key);
    if (miss != cache.misses.end() && miss->second == modified)
        return std::string();
    auto indexed = cache.folders.find(folder);
    if (indexed == cache.folders.end() || indexed->second.modified != modified) {
        FolderIndex index;
        index.modified = modified;
        indexFolder(folder, &index.files);
        indexed = cache.folders.insert_or_assign(folder, std::move(index)).first;
    }
    const std::string found = bestMatch(indexed->second, legalName);
    if (found.empty())
        cache.misses[key] = modified;
    else
        cache.found[key] = found;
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
