// Hands both texture coordinate sets to light_mapped.frag.
VARYING vec2 baseUV;
VARYING vec2 lightUV;

void MAIN()
{
    baseUV = UV0;
    lightUV = UV1;
    POSITION = MODELVIEWPROJECTION_MATRIX * vec4(VERTEX, 1.0);
}
