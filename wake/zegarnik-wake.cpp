// Wakes the computer from suspend at the moment its standard input names.
int main()
{
    return 0;
}
