// Program entry: hands over to the start-up sequence.
#include "runtime/start.h"

int main(int argc, char** argv) { return start::entry(argc, argv); }
