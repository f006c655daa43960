// Does nothing: started like the viewer, it shows what loading the viewer's shared libraries
// costs before the first line of the viewer's own code runs.
int main()
{
    return 0;
}
