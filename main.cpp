// INTERIM: the program's entry point until the terminal layer lands.
int main() { return 0; }
