# The layers of the product and the arrows allowed between them (docs/architecture.md draws the same graph).
#
#   zelvora_layer(TARGET [GUI] [OPTIONAL] [USES dependency...])
#
# Every library and program of the product folders has an entry; it may link only what its entry USES, and
# only a GUI entry may reach Qt Gui, Widgets, Charts or OpenGL, directly or through what it uses. The sources
# of a folder may include headers only from the folders of what their targets may reach (checked on every
# build by cmake/CheckIncludes.cmake). A wrong arrow fails configure; a wrong include fails the build.

# The unit's facts, the method channels, the version texts and the timers: the bottom.
zelvora_layer(zelvora_unit)
zelvora_layer(zelvora_channel USES Qt6::Core)
zelvora_layer(zelvora_version)
zelvora_layer(zelvora_timing USES Qt6::Core)

# The application without its interface: Qt Core (and Network for the account client).
zelvora_layer(zelvora_core USES zelvora_unit Qt6::Core nlohmann_json::nlohmann_json Qt6Keychain::Qt6Keychain ZLIB::ZLIB)
zelvora_layer(zelvora_i18n USES zelvora_core Qt6::Core nlohmann_json::nlohmann_json)
zelvora_layer(zelvora_protocol USES zelvora_unit zelvora_core)
zelvora_layer(zelvora_channels USES zelvora_channel zelvora_core zelvora_protocol Qt6::Core nlohmann_json::nlohmann_json)
zelvora_layer(zelvora_supervisor_policies USES zelvora_unit)
zelvora_layer(zelvora_supervisor USES zelvora_timing zelvora_supervisor_policies zelvora_channels zelvora_protocol zelvora_core Qt6::Core)
zelvora_layer(zelvora_account USES zelvora_core zelvora_i18n Qt6::Core Qt6::Network nlohmann_json::nlohmann_json)
zelvora_layer(zelvora_app USES zelvora_supervisor zelvora_account zelvora_channels zelvora_protocol zelvora_i18n
                               zelvora_core zelvora_unit zelvora_channel)

# What the screens decide, without a widget.
zelvora_layer(zelvora_rules USES zelvora_protocol Qt6::Core)
zelvora_layer(zelvora_models USES zelvora_rules zelvora_channels zelvora_account zelvora_protocol zelvora_i18n
                                  zelvora_core zelvora_unit Qt6::Core)

# The user interface.
zelvora_layer(zelvora_ui_components GUI USES zelvora_models zelvora_protocol zelvora_core zelvora_i18n Qt6::Widgets)
zelvora_layer(zelvora_ui_charts GUI USES zelvora_ui_components zelvora_core zelvora_i18n Qt6::Widgets Qt6::Charts)
zelvora_layer(zelvora_ui_widgets GUI USES zelvora_ui_charts zelvora_ui_components Qt6::Widgets)
zelvora_layer(zelvora_ui_screens GUI USES zelvora_ui_widgets zelvora_ui_charts zelvora_ui_components zelvora_models
                                          zelvora_rules zelvora_channels zelvora_account zelvora_protocol
                                          zelvora_core zelvora_i18n Qt6::Widgets)
zelvora_layer(zelvora_ui GUI USES zelvora_ui_screens zelvora_ui_widgets zelvora_ui_charts zelvora_ui_components
                                  zelvora_app Qt6::Widgets Qt6::Network)

# The native plug-in.
zelvora_layer(zelvora_host USES zelvora_channel zelvora_version Qt6::Core)
zelvora_layer(zelvora_radio)
zelvora_layer(zelvora_ble USES zelvora_radio zelvora_host Qt6::Core)
zelvora_layer(zelvora_hwmon USES zelvora_host)
zelvora_layer(zelvora_sensors USES zelvora_hwmon zelvora_host)
zelvora_layer(zelvora_bluez USES zelvora_radio zelvora_host Qt6::Core Qt6::DBus Qt6::Bluetooth)
zelvora_layer(zelvora_plugin USES zelvora_ble zelvora_hwmon zelvora_sensors zelvora_host zelvora_channel
                                  zelvora_version Qt6::Core)

# What --simulate ships (and zelvora-smc --simulate).
zelvora_layer(zelvora_sim USES zelvora_radio zelvora_host Qt6::Core)
zelvora_layer(zelvora_sim_sensors USES zelvora_sensors)
zelvora_layer(zelvora-smc USES zelvora_sensors zelvora_sim_sensors)

# The reference account service: no Qt at all.
zelvora_layer(zelvora_server USES nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto Threads::Threads
                                  PkgConfig::MICROHTTPD PkgConfig::SQLITE3 PkgConfig::PQXX PkgConfig::SODIUM)
zelvora_layer(zelvora-account-service USES zelvora_server)

# The runs: headless without any GUI library, the window on top.
zelvora_layer(zelvora_runner USES zelvora_app zelvora_plugin zelvora_bluez zelvora_sim zelvora_version Qt6::Core
                                  Qt6::DBus Qt6::Network)
zelvora_layer(zelvora-headless USES zelvora_runner)
zelvora_layer(zelvora_runner_window GUI USES zelvora_runner zelvora_ui Qt6::Widgets Qt6::Network)
zelvora_layer(zelvora GUI USES zelvora_runner_window)

# Tools that do not ship.
zelvora_layer(zelvora-screenshots GUI OPTIONAL USES zelvora_runner_window)
