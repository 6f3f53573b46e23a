 0100101<?>Formas de pago|
 0100302Código|
 0110330030102A|
 0100402Nombre|
 0110430030230A|
 0100502Vencimientos|
 0110530030302N|
 0100602Primer vencimiento (días)|
 0110630030403N|
 0100702Días entre plazos|
 0110730030503N|
