// Program entry: hands over to the start-up sequence.
#include "program/start.h"

int main(int argc, char** argv) { return start::entry(argc, argv); }
