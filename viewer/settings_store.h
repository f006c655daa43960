#pragma once

#include <FL/Fl_Preferences.H>

#include <memory>
#include <string>

namespace Pmx {

// The viewer's per-user settings: the toolkit's preferences of vendor "PELMOX" and
// application "Pelmox-Photo-Viewer" in the user's scope. The preferences are opened on
// first use, so they follow the HOME of that moment rather than the one at start-up, and
// the file is written when the store is closed or destroyed at exit.
class SettingsStore {
public:
    SettingsStore() = default;
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    Fl_Preferences& preferences();
    // Writes the file; the next use opens the preferences again.
    void close();

    bool has(const char* key);
    // Each reads the key, or gives the default when it is absent or unreadable.
    int readInt(const char* key, int defaultValue);
    double readDouble(const char* key, double defaultValue);
    float readFloat(const char* key, float defaultValue);
    std::string readText(const char* key, const std::string& defaultValue, int bufferSize);

private:
    std::unique_ptr<Fl_Preferences> preferences_;
};

extern SettingsStore settingsStore;

} // namespace Pmx
