#pragma once

#include <cstdio>

// `varnix-cli service-password`: reads the new service password twice from the terminal without
// echo, or once from `in` when it is not a terminal (a second line, when given, must match), and
// stores it as the service window checks it. Returns the exit code.
int runServicePassword(std::FILE *in = stdin);
