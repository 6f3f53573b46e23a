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
 0300101Cierra el ejercicio: regulariza las cuentas de resultados,|
 0300201cierra todas las cuentas y abre el ejercicio nuevo.|
 0300402Último día del ejercicio (AAAAMMDD)|
 0310442000008A|
 0300502Primer día del nuevo (AAAAMMDD)|
 0310542000008A|
 0300602Cuenta de resultados|
 0310642000008A|
 0300702Concepto de regularización|
 0310730000030A|
 0300802Concepto de cierre|
 0310830000030A|
 0300902Concepto de apertura|
 0310930000030A|
 0301102Amortizaciones (1/0)|
 0311126000001N|
 0301132Existencias (1/0)|
 0311155000001N|
 0301202Impuestos (1/0)|
 0311226000001N|
 0301232Regularización (1/0)|
 0311255000001N|
 0301302Cierre (1/0)|
 0311326000001N|
 0301332Apertura (1/0)|
 0311355000001N|
 0400101Deshace el cierre de un ejercicio: borra los asientos de|
 0400201cierre y de apertura y rehace los saldos.|
 0400402Fecha del cierre (AAAAMMDD)|
 0410436000008A|
