/*
 * Entry point: hands the parsed start options to run, which never returns.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { halvorn::run(halvorn::start_options(argc, argv)); }
