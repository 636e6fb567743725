! The Fortran side of the comparison: roundtrip.cpp's sequence through the
! module gpuhydro_coupling, writing the same file. The arrays are filled
! and read through the index conventions the module states, so a wrong
! convention puts values into other cells and the files differ. Stops with
! status 1 when a refused call touched an array.
program roundtrip
  use, intrinsic :: iso_c_binding
  use, intrinsic :: iso_fortran_env, only: error_unit
  use gpuhydro_coupling
  implicit none

  ! The small grid of the halo exchanges: hx, hy, hz cells, depth h.
  integer(c_int), parameter :: hx = 10, hy = 12, hz = 9, h = 2
  integer, parameter :: cells = hx * hy * hz, staged = cells - 6 * 8 * 5
  integer(c_size_t), parameter :: n = int(NX, c_size_t) * NY * NZ, &
                                  w_n = int(COMP_DOMAIN_SIZE_X, c_size_t) * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z
  real(c_float), target :: grid(0:hy - 1, 0:hx - 1, 0:hz - 1), halo(staged), scratch(cells), before(cells, 4)
  real(c_float), allocatable, target :: fields(:, :, :, :), host(:), dest_before(:)
  real(c_float) :: r(7)
  type(c_ptr) :: d_grid, d_halo, src(4), w(4), dest(4)
  integer :: out, f, x, y, z, isubstep, failures
  character(len=4096) :: path

  call get_command_argument(1, path)
  open (newunit=out, file=trim(path), access='stream', form='unformatted', status='replace')
  failures = 0

  ! Halo round trip and the device halves on the small grid; grid(j, i, k)
  ! is C cell j + hy*(i + hx*k).
  call fill_grid(grid, 37, 11, 1009, 0.125_c_float)
  halo = 0
  call pattern(scratch, 53, 7, 997, 0.25_c_float)
  d_grid = device_array(c_loc(scratch), cells)
  d_halo = device_array(c_loc(halo), staged)
  call record_code(gpuhydro_haloinject(grid, d_grid, halo, d_halo, hx, hy, hz, h))
  write (out) halo
  call record_device(d_grid, cells)
  call record_code(gpuhydro_haloextract(grid, d_grid, halo, d_halo, hx, hy, hz, h))
  write (out) grid
  write (out) halo
  call pattern(scratch, 29, 3, 983, 0.5_c_float)
  call check(gpuhydro_copy(d_grid, c_loc(scratch), bytes(cells), GPUHYDRO_COPY_HOST_TO_DEVICE))
  call record_code(gpuhydro_fillhalosinhost(d_halo, d_grid, hx, hy, hz, h))
  call record_device(d_halo, staged)
  call pattern(scratch(1:staged), 31, 5, 991, 0.375_c_float)
  call check(gpuhydro_copy(d_halo, c_loc(scratch), bytes(staged), GPUHYDRO_COPY_HOST_TO_DEVICE))
  call record_code(gpuhydro_fillhalosindevice(d_halo, d_grid, hx, hy, hz, h))
  call record_device(d_grid, cells)

  ! Refused calls: their codes, and nothing touched.
  before(:, 1) = reshape(grid, [cells])
  before(1:staged, 2) = halo
  call from_device(c_loc(before(1, 3)), d_grid, cells)
  call from_device(c_loc(before(1, 4)), d_halo, staged)
  call record_code(gpuhydro_haloinject(grid, d_grid, halo, d_halo, hx, hy, 0, h))
  call record_code(gpuhydro_haloextract(grid, d_grid, halo, d_halo, hx, hy, hz, 5))
  call record_code(gpuhydro_fillhalosindevice(c_null_ptr, d_grid, hx, hy, hz, h))
  call record_code(gpuhydro_fillhalosinhost(d_halo, d_grid, hx, -1, hz, h))
  write (out) gpuhydro_error_message(GPUHYDRO_ERROR_INVALID_VALUE)
  call record_code(gpuhydro_copy(d_grid, c_loc(grid), bytes(cells), 7))  ! no such direction
  if (any(reshape(grid, [cells]) /= before(:, 1)) .or. any(halo /= before(1:staged, 2))) failures = failures + 1
  call from_device(c_loc(scratch), d_grid, cells)
  if (any(scratch /= before(:, 3))) failures = failures + 1
  call from_device(c_loc(scratch), d_halo, staged)
  if (any(scratch(1:staged) /= before(1:staged, 4))) failures = failures + 1
  call check(gpuhydro_free(d_grid))
  call check(gpuhydro_free(d_halo))

  ! Three substeps of the rich state, the ghost cells refilled on the host
  ! between them; fields(x, y, z, f) is padded cell (x, y, z) of field f.
  call check(gpuhydro_load_dconsts())
  call check(gpuhydro_load_dt(1e-3_c_float))
  allocate (fields(0:NX - 1, 0:NY - 1, 0:NZ - 1, 4), host(n), dest_before(n))
  do f = 1, 4
    do z = 0, NZ - 1
      do y = 0, NY - 1
        do x = 0, NX - 1
          fields(x, y, z, f) = rich(f - 1, x, y, z)
        end do
      end do
    end do
    src(f) = device_array(c_loc(fields(0, 0, 0, f)), int(n))
    host(1:w_n) = 0
    w(f) = device_array(c_loc(host), int(w_n))
    host = 9
    dest(f) = device_array(c_loc(host), int(n))
  end do
  call from_device(c_loc(dest_before), dest(1), int(n))
  call record_code(gpuhydro_rungekutta2N(src(1), src(2), src(3), src(4), w(1), w(2), w(3), w(4), &
                                         dest(1), dest(2), dest(3), dest(4), 3))
  call record_code(gpuhydro_rungekutta2N(src(1), src(2), src(3), c_null_ptr, w(1), w(2), w(3), w(4), &
                                         dest(1), dest(2), dest(3), dest(4), 0))
  call from_device(c_loc(host), dest(1), int(n))
  if (any(host /= dest_before)) failures = failures + 1
  do isubstep = 0, 2
    call record_code(gpuhydro_rungekutta2N(src(1), src(2), src(3), src(4), w(1), w(2), w(3), w(4), &
                                           dest(1), dest(2), dest(3), dest(4), isubstep))
    do f = 1, 4
      call from_device(c_loc(fields(0, 0, 0, f)), dest(f), int(n))
      call fill_periodic(fields(:, :, :, f))
      call check(gpuhydro_copy(src(f), c_loc(fields(0, 0, 0, f)), bytes(int(n)), GPUHYDRO_COPY_HOST_TO_DEVICE))
    end do
  end do
  do f = 1, 4
    call record_device(dest(f), int(n))
    call record_device(w(f), int(w_n))
  end do
  call check(gpuhydro_model_max_vec(fields(:, :, :, 2), fields(:, :, :, 3), fields(:, :, :, 4), r(1)))
  call check(gpuhydro_model_min_vec(fields(:, :, :, 2), fields(:, :, :, 3), fields(:, :, :, 4), r(2)))
  call check(gpuhydro_model_vec_rms(fields(:, :, :, 2), fields(:, :, :, 3), fields(:, :, :, 4), r(3)))
  call check(gpuhydro_model_max_scal(fields(:, :, :, 1), r(4)))
  call check(gpuhydro_model_min_scal(fields(:, :, :, 1), r(5)))
  call check(gpuhydro_model_scal_rms(fields(:, :, :, 1), r(6)))
  call check(gpuhydro_model_scal_exp_rms(fields(:, :, :, 1), r(7)))
  write (out) r
  do f = 1, 4
    call check(gpuhydro_free(src(f)))
    call check(gpuhydro_free(w(f)))
    call check(gpuhydro_free(dest(f)))
  end do
  deallocate (fields, host, dest_before)
  close (out)
  if (failures /= 0) then
    write (error_unit, '(a)') 'roundtrip (Fortran): a refused call touched an array'
    stop 1
  end if

contains

  subroutine check(code)
    integer(c_int), intent(in) :: code
    if (code /= GPUHYDRO_SUCCESS) then
      write (error_unit, '(2a)') 'roundtrip (Fortran): ', gpuhydro_error_message(code)
      stop 1
    end if
  end subroutine

  subroutine record_code(code)
    integer(c_int), intent(in) :: code
    write (out) code
  end subroutine

  integer(c_size_t) function bytes(count)
    integer, intent(in) :: count
    bytes = int(count, c_size_t) * c_sizeof(0.0_c_float)
  end function

  type(c_ptr) function device_array(values, count)
    type(c_ptr), intent(in) :: values
    integer, intent(in) :: count
    call check(gpuhydro_malloc(device_array, bytes(count)))
    call check(gpuhydro_copy(device_array, values, bytes(count), GPUHYDRO_COPY_HOST_TO_DEVICE))
  end function

  subroutine from_device(values, d, count)
    type(c_ptr), intent(in) :: values, d
    integer, intent(in) :: count
    call check(gpuhydro_copy(values, d, bytes(count), GPUHYDRO_COPY_DEVICE_TO_HOST))
  end subroutine

  subroutine record_device(d, count)
    type(c_ptr), intent(in) :: d
    integer, intent(in) :: count
    real(c_float), allocatable, target :: values(:)
    allocate (values(count))
    call from_device(c_loc(values), d, count)
    write (out) values
  end subroutine

  ! The patterns of roundtrip.cpp, by C index c from 0.
  subroutine pattern(v, a, b, m, scale)
    real(c_float), intent(out) :: v(0:)
    integer, intent(in) :: a, b, m
    real(c_float), intent(in) :: scale
    integer :: c
    do c = 0, size(v) - 1
      v(c) = real(mod(c * a + b, m), c_float) * scale - 50.0_c_float
    end do
  end subroutine

  ! The same pattern set cell by cell through the exchanges' convention.
  subroutine fill_grid(g, a, b, m, scale)
    real(c_float), intent(out) :: g(0:, 0:, 0:)
    integer, intent(in) :: a, b, m
    real(c_float), intent(in) :: scale
    integer :: i, j, k
    do k = 0, hz - 1
      do i = 0, hx - 1
        do j = 0, hy - 1
          g(j, i, k) = real(mod((j + hy * (i + hx * k)) * a + b, m), c_float) * scale - 50.0_c_float
        end do
      end do
    end do
  end subroutine

  integer function wrap(x, bot, count)
    integer, intent(in) :: x, bot, count
    wrap = modulo(x - bot, count)
  end function

  real(c_float) function rich(f, x, y, z)
    integer, intent(in) :: f, x, y, z
    integer :: i, j, k, p
    real(c_float) :: base
    i = wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X)
    j = wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y)
    k = wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z)
    p = mod(i * (11 + 2 * f) + j * j * (3 + f) + k * (7 + 5 * f) + i * k, 251)
    base = 0
    if (f == 0) base = 1
    rich = base + real(p - 125, c_float) / 1000.0_c_float
  end function

  subroutine fill_periodic(a)
    real(c_float), intent(inout) :: a(0:, 0:, 0:)
    integer :: x, y, z
    do z = 0, NZ - 1
      do y = 0, NY - 1
        do x = 0, NX - 1
          a(x, y, z) = a(CX_BOT + wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X), CY_BOT + wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y), &
                         CZ_BOT + wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z))
        end do
      end do
    end do
  end subroutine

end program roundtrip
