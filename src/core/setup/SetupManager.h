#pragma once

// Setup and maintenance of the application's engines and environments.
class SetupManager {
public:
    // Whether the Python audio environment is ready: Python/bin/python is an
    // executable file and some Python/lib/<version>/site-packages/mlx_audio exists.
    static bool isAudioPackageInstalled();
};
