 0100101<?>Familias de artículos|
 0100302Código|
 0110316130103A|
 0100402Nombre|
 0110416130230A|
