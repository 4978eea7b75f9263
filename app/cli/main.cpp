// pivora: the command line; run() in pivora_cli does all of it.
#include <string>
#include <vector>

#include "app/cli/run.h"

int main(int argc, char** argv) { return pivora::cli::run(std::vector<std::string>(argv, argv + argc)); }
