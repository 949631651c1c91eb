omt_fuzz_target(ini omt_platform)
