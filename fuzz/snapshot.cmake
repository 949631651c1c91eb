omt_fuzz_target(snapshot omt_records)
