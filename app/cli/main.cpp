// pivora: the command line; run() in pivora_cli does all of it.
#include <string>
#include <vector>

#include "app/cli/run.h"
#include "platform/entry.h"

int main(int argc, char** argv) {
    if (!pivora::prepareProcess()) return 1;
    return pivora::cli::run(std::vector<std::string>(argv, argv + argc));
}
