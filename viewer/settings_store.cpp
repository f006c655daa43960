/*
 * Holds the one process-wide settings store. Its preferences are made by preferences() on first
 * use and dropped by close(), and every reader goes through preferences(), so a read after close
 * opens them again.
 */
#include "viewer/settings_store.h"

#include <vector>

namespace Pmx {

SettingsStore settingsStore;

SettingsStore::~SettingsStore()
{
    close();
}

Fl_Preferences& SettingsStore::preferences()
{
    if (!preferences_)
        preferences_ = std::make_unique<Fl_Preferences>(Fl_Preferences::USER, "PELMOX", "Pelmox-Photo-Viewer");
    return *preferences_;
}

void SettingsStore::close()
{
    preferences_.reset();
}

bool SettingsStore::has(const char* key)
{
    return preferences().entryExists(key) != 0;
}

int SettingsStore::readInt(const char* key, int defaultValue)
{
    // The value starts at the default, so it holds a defined number before get fills it.
    int value = defaultValue;
    preferences().get(key, value, defaultValue);
    return value;
}

double SettingsStore::readDouble(const char* key, double defaultValue)
{
    double value = defaultValue;
    preferences().get(key, value, defaultValue);
    return value;
}

float SettingsStore::readFloat(const char* key, float defaultValue)
{
    float value = defaultValue;
    preferences().get(key, value, defaultValue);
    return value;
}

std::string SettingsStore::readText(const char* key, const std::string& defaultValue, int bufferSize)
{
    // The buffer starts zero-filled and get is told its size, so data() is read as a C string of
    // at most bufferSize characters.
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    preferences().get(key, buffer.data(), defaultValue.c_str(), bufferSize);
    return std::string(buffer.data());
}

} // namespace Pmx
