 0100101Regenera los saldos mensuales y los saldos de las cuentas|
 0100201desde los apuntes de un periodo de meses completos.|
 0100402Desde fecha|
 0110426000008F|
 0100502Hasta fecha|
 0110526000008F|
 0200101Numera los asientos de cada día sin huecos|
 0200201a partir del primer número.|
 0200402Desde fecha|
 0210426000008F|
 0200502Hasta fecha|
 0210526000008F|
 0200602Primer número|
 0210626000005N|
