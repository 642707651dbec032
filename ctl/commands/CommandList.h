// kv27ctl's table of commands, in the order of the usage: one line each,
// KV27CTL_COMMAND(Name) for the row kName in ctl/commands/Name.cpp. Read by
// ctl/CtlCommands.cpp only.
KV27CTL_COMMAND(Ports)
KV27CTL_COMMAND(Get)
KV27CTL_COMMAND(Set)
KV27CTL_COMMAND(Read)
KV27CTL_COMMAND(Write)
KV27CTL_COMMAND(Watch)
KV27CTL_COMMAND(Publish)
KV27CTL_COMMAND(Backup)
KV27CTL_COMMAND(Restore)
KV27CTL_COMMAND(Restart)
KV27CTL_COMMAND(Scan)
KV27CTL_COMMAND(Find)
KV27CTL_COMMAND(Commission)
