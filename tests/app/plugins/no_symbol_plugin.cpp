// Test plug-in that loads fine but does not export "create_detector".
extern "C" int veltrax_test_plugin_revision() { return 1; }
